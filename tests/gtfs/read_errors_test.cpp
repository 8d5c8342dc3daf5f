/*
 * Checks the texts of FeedReaderError alone and inside the Error that users see. An error has a
 * display text of its own, and error_chain appends the texts of its causes after a colon. When an
 * Error wraps a reader problem, that problem must appear once in the chain, and a copied reader
 * error must hold a separate cause.
 */
#include <gtest/gtest.h>

#include "errors/error.h"
#include "read/reader_error.h"

namespace tarnio::gtfs::read {
namespace {

TEST(FeedReaderError, TextsAndCauses) {
    struct Case {
        FeedReaderError error;
        std::string display;
        std::string chain;
    };
    // Where display and chain are equal the error has no cause. The io, named_io and csv errors
    // keep the detail as a cause: "impossible to read file" becomes "impossible to read file:
    // Permission denied (os error 13)" in the chain only.
    const std::vector<Case> cases = {
        {FeedReaderError::unknown_id("S9"), "The id S9 is not known", "The id S9 is not known"},
        {FeedReaderError::duplicate_id("T1", "trips.txt"), "The id T1 occurs more than once in trips.txt",
         "The id T1 occurs more than once in trips.txt"},
        {FeedReaderError::neither_file_nor_directory("/x"), "Could not read GTFS: /x is neither a file nor a directory",
         "Could not read GTFS: /x is neither a file nor a directory"},
        {FeedReaderError::invalid_time("25:7"), "'25:7' is not a valid time; HH:MM:SS format is expected.",
         "'25:7' is not a valid time; HH:MM:SS format is expected."},
        {FeedReaderError::invalid_colour("#FF0000"),
         "'#FF0000' is not a valid color; RRGGBB format is expected, without a leading `#`",
         "'#FF0000' is not a valid color; RRGGBB format is expected, without a leading `#`"},
        {FeedReaderError::io("Permission denied (os error 13)"), "impossible to read file",
         "impossible to read file: Permission denied (os error 13)"},
        {FeedReaderError::named_io("stops.txt", "Is a directory (os error 21)"), "impossible to read 'stops.txt'",
         "impossible to read 'stops.txt': Is a directory (os error 21)"},
        {FeedReaderError::csv("fare_rules.txt", "CSV error: boom"), "impossible to read csv file 'fare_rules.txt'",
         "impossible to read csv file 'fare_rules.txt': CSV error: boom"},
        {FeedReaderError::missing_file("stops.txt"), "Missing file stops.txt", "Missing file stops.txt"},
        {FeedReaderError::archive("Not a zip archive"), "Not a zip archive", "Not a zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(error_chain(c.error), c.chain);
        // missing_file() has a value for that one kind and for no other, so callers may use it as
        // a test of the kind.
        EXPECT_EQ(c.error.missing_file().has_value(), c.error.kind() == ReaderErrorKind::missing_file);
    }
}

TEST(FeedReaderError, IngestionErrorsRenderTheReaderProblemOnce) {
    // A missing file gets its own wording here, "required file stops.txt is missing", in place of
    // the reader's "Missing file stops.txt". FeedRead names the path that was read, while Gtfs has
    // no path to name.
    const Error missing(Error::FeedRead{"feed.zip", shared(FeedReaderError::missing_file("stops.txt"))});
    EXPECT_EQ(error_chain(missing), "could not read GTFS feed 'feed.zip': required file stops.txt is missing");
    const Error csv(Error::Gtfs{shared(FeedReaderError::csv("stops.txt", "CSV deserialize error: x"))});
    EXPECT_EQ(error_chain(csv), "could not read GTFS feed: impossible to read csv file 'stops.txt': CSV deserialize error: x");
    const Error io(Error::Gtfs{shared(FeedReaderError::io("No such file (os error 2)"))});
    EXPECT_EQ(error_chain(io), "could not read GTFS feed: impossible to read file: No such file (os error 2)");
}

TEST(FeedReaderError, CopiesKeepTheirOwnCause) {
    const FeedReaderError original = FeedReaderError::io("first");
    const FeedReaderError copy = original;
    ASSERT_NE(copy.cause(), nullptr);
    // Compares addresses, not texts: a copy that shared the cause would pass the text check below
    // but fail here.
    EXPECT_NE(copy.cause(), original.cause());
    EXPECT_EQ(copy.cause()->display(), "first");
}

}  // namespace
}  // namespace tarnio::gtfs::read
