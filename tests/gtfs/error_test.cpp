/*
 * Checks the texts that errors produce: display for one error, error_chain for an error joined
 * with its causes, what for the thrown message and debug for a structured form. Two small fakes
 * supply causes with fixed texts, so the expected strings depend only on how Error and error_chain
 * combine them. Each variant is built from its own struct, and those that wrap another error take
 * in its text or expose it as a cause.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors/caused_error.h"
#include "errors/error.h"
#include "errors/reader_error.h"
#include "timetable/timetable_error.h"

namespace tarnio::gtfs {
namespace {

// A link of a cause chain with a fixed text.
class TextError final : public CausedError {
public:
    // A null cause ends the chain. Ownership is shared, so a nested chain lives as long as its
    // outermost link.
    explicit TextError(std::string text, std::shared_ptr<const CausedError> cause = nullptr)
        : text_(std::move(text)), cause_(std::move(cause)) {}
    std::string display() const override { return text_; }
    // The pointer is borrowed and stays valid only while an owner of the cause is alive.
    const CausedError* cause() const override { return cause_.get(); }

private:
    std::string text_;
    std::shared_ptr<const CausedError> cause_;
};

// Stands in for the feed reader's errors, which live with the reader.
class FakeReaderError final : public ReaderError {
public:
    // The cause text is wrapped in a TextError, which gives a chain of two links below the Error
    // that holds this one.
    static std::shared_ptr<const ReaderError> with_cause(std::string text, std::string cause) {
        return std::make_shared<FakeReaderError>(std::move(text), std::make_shared<TextError>(std::move(cause)),
                                                 std::nullopt);
    }
    static std::shared_ptr<const ReaderError> plain(std::string text) {
        return std::make_shared<FakeReaderError>(std::move(text), nullptr, std::nullopt);
    }
    // Sets the file name as well as a text of its own. Error is expected to use the name and write
    // "required file stops.txt is missing", so "Missing file" must not show up in the results.
    static std::shared_ptr<const ReaderError> missing(std::string file) {
        return std::make_shared<FakeReaderError>("Missing file " + file, nullptr, file);
    }

    // Public because std::make_shared in the factories above has to reach it.
    FakeReaderError(std::string text, std::shared_ptr<const CausedError> cause, std::optional<std::string> missing)
        : text_(std::move(text)), cause_(std::move(cause)), missing_(std::move(missing)) {}
    std::string display() const override { return text_; }
    const CausedError* cause() const override { return cause_.get(); }
    // The view points into missing_ and must not outlive this object.
    std::optional<std::string_view> missing_file() const override {
        if (missing_) return std::string_view(*missing_);
        return std::nullopt;
    }
    // A fixed word that is easy to find where an outer debug text embeds this error.
    std::string debug() const override { return "Fake"; }

private:
    std::string text_;
    std::shared_ptr<const CausedError> cause_;
    std::optional<std::string> missing_;
};

TEST(ErrorChain, SkipsContainedAndEmptyCausesAndKeepsTheOrder) {
    // A cause is left out when its text is empty or already contained in what came before, but the
    // walk goes on to the causes below it. In the fourth case "full" is dropped because "disk full
    // now" contains it, although the top text does not.
    const struct {
        std::string name;
        std::shared_ptr<const CausedError> error;
        std::string expected;
    } cases[] = {
        {"three levels in order",
         std::make_shared<TextError>("top", std::make_shared<TextError>("middle", std::make_shared<TextError>("bottom"))),
         "top: middle: bottom"},
        {"cause already in the text",
         std::make_shared<TextError>("could not read 'x': impossible", std::make_shared<TextError>("impossible")),
         "could not read 'x': impossible"},
        {"empty cause skipped, deeper cause kept",
         std::make_shared<TextError>("top", std::make_shared<TextError>("", std::make_shared<TextError>("bottom"))),
         "top: bottom"},
        {"cause contained in an earlier cause",
         std::make_shared<TextError>("top", std::make_shared<TextError>("disk full now", std::make_shared<TextError>("full"))),
         "top: disk full now"},
        {"no cause", std::make_shared<TextError>("alone"), "alone"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_chain(*c.error), c.expected) << c.name;
}

TEST(Error, DisplayTextsOfEveryVariant) {
    // The numbers are the source index of the trip and the position of the stop time, which the
    // last case below expects in its text.
    const auto builder_error = TimetableError(timetable_error::NonIncreasingStopTimes{7, 3});
    const struct {
        Error error;
        std::string display;
    } cases[] = {
        {Error(Error::Gtfs{FakeReaderError::plain("The id X is not known")}),
         "could not read GTFS feed: The id X is not known"},
        {Error(Error::Gtfs{FakeReaderError::missing("stops.txt")}),
         "could not read GTFS feed: required file stops.txt is missing"},
        {Error(Error::FeedRead{"/data/feed.zip", FakeReaderError::plain("bad archive")}),
         "could not read GTFS feed '/data/feed.zip': bad archive"},
        {Error(Error::UnknownRoute{"T1", "R9"}), "trip 'T1' references unknown route 'R9'"},
        {Error(Error::UnknownStop{"T1", "S9"}), "trip 'T1' references unknown stop 'S9'"},
        {Error(Error::MissingStopTime{"T1"}), "trip 'T1' has a stop time without arrival and departure"},
        {Error(Error::TooFewStopTimes{"T1", 1}), "trip 'T1' has 1 stop time(s); a trip needs at least two"},
        {Error(Error::FrequencyExpansionTooLarge{"T1", 100000000}),
         "expanding frequencies.txt would create more than 100000000 stop times (reached at trip 'T1')"},
        {Error(Error::BuildTooLarge{"/data/b", 4096, "T1"}),
         "could not read GTFS feed '/data/b': expanding frequencies.txt would bring the trips of all feeds past 4096 "
         "bytes of memory (reached at trip 'T1')"},
        {Error(Error::Timetable{builder_error}),
         "could not assemble timetable: trip (source 7) has stop times going backwards at position 3"},
    };
    for (const auto& c : cases) {
        // display covers the error itself without walking its causes. A wrapped reader or builder
        // error still appears in it, since these variants write the inner text into their own.
        EXPECT_EQ(c.error.display(), c.display);
        // Only the reader-backed variants have causes here, and none adds text
        // beyond its own: the thrown message is the display text.
        EXPECT_EQ(std::string(c.error.what()), error_chain(c.error));
    }
}

TEST(Error, ChainsThroughTheReaderErrorToItsCause) {
    // The result joins three parts: the path, the reader error's text and the text of that error's
    // cause.
    const Error error(Error::FeedRead{
        "feed.zip", FakeReaderError::with_cause("impossible to read csv file 'fare_rules.txt'", "CSV deserialize error")});
    EXPECT_EQ(error_chain(error),
              "could not read GTFS feed 'feed.zip': impossible to read csv file 'fare_rules.txt': CSV deserialize error");
    EXPECT_STREQ(error.what(), error_chain(error).c_str());
}

TEST(Error, MissingFileHasNoCause) {
    const Error error(Error::FeedRead{"feed", FakeReaderError::missing("stops.txt")});
    // The reader error is not offered as a cause itself, and this one has none below it. The file
    // name is already part of the display text.
    EXPECT_EQ(error.cause(), nullptr);
    EXPECT_EQ(error_chain(error), "could not read GTFS feed 'feed': required file stops.txt is missing");
}

TEST(Error, TimetableCauseIsTheBuilderErrorAndAddsNothing) {
    const Error error(Error::Timetable{TimetableError(timetable_error::EmptyPattern{})});
    // Fatal on null, because the next line dereferences the cause.
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_EQ(error.cause()->display(), "pattern has no stops");
    // The display text already ends with the builder's text, so error_chain finds it contained and
    // does not add it a second time.
    EXPECT_EQ(error_chain(error), "could not assemble timetable: pattern has no stops");
    const Error copy = error;  // the copy keeps a live cause
    EXPECT_EQ(copy.cause()->display(), "pattern has no stops");
}

TEST(Error, FeedMergeNamesTheFeedBeforeTheMergesOwnText) {
    // Kept in a variable so that its address can be compared with the cause below.
    const auto budget = std::make_shared<const Error>(Error::FrequencyExpansionTooLarge{"T1", 100000000});
    const Error error(Error::FeedMerge{"/data/b.zip", 1, budget});
    // Unlike FeedRead, this display text leaves out the inner error. The chain adds it exactly
    // once, through the cause.
    EXPECT_EQ(error.display(), "could not read GTFS feed 1 '/data/b.zip'");
    // Compares addresses: the cause has to be the very object passed in, not a copy.
    ASSERT_EQ(error.cause(), budget.get());
    EXPECT_STREQ(error.what(),
                 "could not read GTFS feed 1 '/data/b.zip': expanding frequencies.txt would create more than 100000000 "
                 "stop times (reached at trip 'T1')");
    // The inner error is written in its own debug form inside the outer one. The two raw literals
    // join into one string.
    EXPECT_EQ(error.debug(), R"(FeedMerge { path: "/data/b.zip", feed_index: 1, error: FrequencyExpansionTooLarge { )"
                             R"(trip_id: "T1", limit: 100000000 } })");
}

TEST(Error, OtherVariantsHaveNoCause) {
    // These variants hold only ids and counts, with no other error inside, so there is nothing to
    // chain.
    EXPECT_EQ(Error(Error::UnknownStop{"T", "S"}).cause(), nullptr);
    EXPECT_EQ(Error(Error::TooFewStopTimes{"T", 0}).cause(), nullptr);
}

TEST(Error, DebugFormNamesTheVariantAndItsFields) {
    // A quote inside a text is escaped in the debug form, so t"1 is printed with a backslash
    // before the quote.
    EXPECT_EQ(Error(Error::TooFewStopTimes{"t\"1", 1}).debug(), R"(TooFewStopTimes { trip_id: "t\"1", count: 1 })");
    EXPECT_EQ(Error(Error::UnknownRoute{"T", "R"}).debug(), R"(UnknownRoute { trip_id: "T", route_id: "R" })");
    EXPECT_EQ(Error(Error::FeedRead{"p", FakeReaderError::plain("x")}).debug(), R"(FeedRead { path: "p", error: Fake })");
    // Gtfs and Timetable put their single inner error in parentheses, while the variants with
    // named fields use braces.
    EXPECT_EQ(Error(Error::Gtfs{FakeReaderError::plain("x")}).debug(), "Gtfs(Fake)");
    EXPECT_EQ(Error(Error::Timetable{TimetableError(timetable_error::NonIncreasingStopTimes{7, 3})}).debug(),
              "Timetable(NonIncreasingStopTimes { source: 7, position: 3 })");
}

TEST(Error, IsAValueError) {
    try {
        throw Error(Error::MissingStopTime{"T"});
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "trip 'T' has a stop time without arrival and departure");
    }
}

}  // namespace
}  // namespace tarnio::gtfs
