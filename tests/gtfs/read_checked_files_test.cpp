// Files that routing does not use are still checked row by row against the
// GTFS reference: a row that does not match drops the file with a note whose
// reason names the field at fault, and never costs the feed anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/read_feed.h"
#include "support/gtfs_files.h"

namespace tarnio::gtfs {
namespace {

using testing::FeedFiles;
using testing::TempDir;

struct BadText {
    // The file's text: a header line and one row.
    std::string text;
    // The end of the note's reason: the conversion error.
    std::string detail;
};

// A file name with one text that must pass and several that must each drop the file.
struct CheckedFile {
    std::string name;
    // The value expected in the informational flag of the skip note. In this table it is true for
    // translations.txt and the two ticketing files.
    bool informational;
    // Rows that match the reference, under their header.
    std::string good;
    std::vector<BadText> bad;
};

// Fields are numbered from 0, so a fault in price, the second column of fare_attributes.txt, reads
// "field 1"; a column that is not there is reported by name instead. The rules differ by column: a
// price of -1 fails but a fare product amount of -0.50 passes, and a min_transfer_time of -5 fails
// but a stair_count of -10 passes. A blank transfers or transfer_type is accepted, a blank
// fare_media_type is not. An identifier made of one space counts as empty.
const std::vector<CheckedFile>& checked_files() {
    // Built once, on the first call, and kept until the program ends, so references into the table
    // stay valid across tests. feed_info.txt has to stay the last entry, because one test fetches
    // it with back().
    static const std::vector<CheckedFile> files = {
        {"fare_attributes.txt",
         false,
         "fare_id,price,currency_type,payment_method,transfers,transfer_duration,agency_id\n"
         "F1,2.50,EUR,0,,3600,A\nF2,0,usd,1,2,,\n",
         {{"fare_id,price,currency_type,payment_method\nF1,abc,EUR,0\n", "field 1: 'abc' is not a valid number"},
          {"fare_id,price,currency_type,payment_method\nF1,-1,EUR,0\n",
           "field 1: '-1' is not a valid non-negative number"},
          {"fare_id,price,currency_type,payment_method\nF1,2,EURO,0\n",
           "field 2: 'EURO' is not a valid currency code; three letters are expected"},
          {"fare_id,price,currency_type,payment_method,transfers\nF1,2,EUR,2,\n",
           "field 3: '2' is not a valid payment_method; 0 or 1 is expected"},
          {"fare_id,price,currency_type,payment_method,transfers\nF1,2,EUR,0,3\n",
           "field 4: '3' is not a valid transfers; 0 to 2 is expected"},
          {"fare_id,currency_type,payment_method\nF1,EUR,0\n", "missing field 'price'"}}},
        {"fare_rules.txt",
         false,
         "fare_id,route_id,origin_id\nF1,R1,\nF1,,Z1\n",
         {{"fare_id,route_id\n ,R1\n", "field 0: the identifier is empty"},
          {"route_id,origin_id\nR1,Z1\n", "missing field 'fare_id'"}}},
        {"fare_products.txt",
         false,
         "fare_product_id,fare_product_name,amount,currency\nP1,Single,2.75,USD\nP2,Transfer discount,-0.50,USD\n",
         {{"fare_product_id,amount,currency\nP1,1.2.3,USD\n", "field 1: '1.2.3' is not a valid number"},
          {"fare_product_id,amount\nP1,2\n", "missing field 'currency'"}}},
        {"fare_media.txt",
         false,
         "fare_media_id,fare_media_name,fare_media_type\nM0,Cash,0\nM1,Card,4\n",
         {{"fare_media_id,fare_media_type\nM1,5\n", "field 1: '5' is not a valid fare_media_type; 0 to 4 is expected"},
          {"fare_media_id,fare_media_type\nM1,\n", "field 1: '' is not a valid fare_media_type; 0 to 4 is expected"}}},
        {"rider_categories.txt",
         false,
         "rider_category_id,rider_category_name,is_default_fare_category\nC1,Adult,1\nC2,Child,\n",
         {{"rider_category_id,rider_category_name,is_default_fare_category\nC1,Adult,yes\n",
           "field 2: 'yes' is not a valid is_default_fare_category; 0 or 1 is expected"},
          {"rider_category_id\nC1\n", "missing field 'rider_category_name'"}}},
        {"transfers.txt",
         false,
         // A blank transfer_type is the recommended kind; a short row leaves
         // the optional columns out.
         "from_stop_id,to_stop_id,transfer_type,min_transfer_time\nS1,S2,,120\nS2,S1,4,\nS1,S1\n",
         {{"from_stop_id,to_stop_id,transfer_type\nS1,S2,abc\n",
           "field 2: 'abc' is not a valid transfer_type; 0 to 5 is expected"},
          {"from_stop_id,to_stop_id,transfer_type,min_transfer_time\nS1,S2,2,-5\n",
           "field 3: '-5' is not a valid integer"}}},
        {"pathways.txt",
         false,
         "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional,length,traversal_time,stair_count,"
         "max_slope,min_width\nW1,S1,S2,2,1,12.5,30,-10,-0.08,1.2\nW2,S2,S1,7,0,,,,,\n",
         {{"pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional\nW1,S1,S2,8,1\n",
           "field 3: '8' is not a valid pathway_mode; 1 to 7 is expected"},
          {"pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional,stair_count\nW1,S1,S2,1,0,1.5\n",
           "field 5: '1.5' is not a valid integer"},
          {"pathway_id,to_stop_id,pathway_mode,is_bidirectional\nW1,S2,1,0\n", "missing field 'from_stop_id'"}}},
        {"translations.txt",
         true,
         "table_name,field_name,language,translation,record_id\nstops,stop_name,en,Central,S1\n"
         "feed_info,feed_publisher_name,fr,Éditeur,\n",
         {{"table_name,field_name,language,translation\ncalendar,service_id,en,X\n",
           "field 0: 'calendar' is not a valid table_name; one of agency, stops, routes, trips, stop_times, "
           "pathways, levels, feed_info, attributions is expected"},
          {"table_name,field_name,translation\nstops,stop_name,Central\n", "missing field 'language'"}}},
        {"ticketing_deep_links.txt",
         true,
         "ticketing_deep_link_id,web_url\nL1,https://tickets.example\n",
         {{"ticketing_deep_link_id,web_url\n,https://tickets.example\n", "field 0: the identifier is empty"}}},
        {"ticketing_identifiers.txt",
         true,
         "stop_id,agency_id,ticketing_stop_id\nS1,A,T-1\nS2,,T-2\n",
         {{"stop_id,agency_id,ticketing_stop_id\nS1,A,\n", "field 2: the identifier is empty"},
          {"stop_id,agency_id\nS1,A\n", "missing field 'ticketing_stop_id'"}}},
        {"feed_info.txt",
         false,
         "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date,feed_version,"
         "feed_contact_email\nPub,http://p.example,en,20240101,20241231,v1,info@p.example\n",
         {{"feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_version\nPub,http://p,en,2024,v1\n",
           "field 3: '2024' is not a valid date; YYYYMMDD format is expected"},
          {"feed_publisher_name,feed_publisher_url,feed_lang,feed_contact_email\nPub,http://p,en,a\xC3\n",
           "field 3: invalid utf-8 sequence"},
          {"feed_publisher_name,feed_publisher_url,feed_version\nPub,http://p,v1\n", "missing field 'feed_lang'"}}},
    };
    return files;
}

// Reads the small feed with one file replaced, or added if the small feed has none of that name.
// Any note in the result can then be put down to that file.
Feed read_with(const TempDir& dir, const std::string& file, const std::string& text) {
    FeedFiles files = testing::small_feed();
    files[file] = text;
    testing::write_feed_directory(dir / "feed", files);
    return feed_from_paths(std::vector<std::string>{(dir / "feed").string()});
}

TEST(CheckedFiles, RowsThatMatchTheReferenceGiveNoNote) {
    for (const CheckedFile& file : checked_files()) {
        SCOPED_TRACE(file.name);
        TempDir dir;
        const Feed feed = read_with(dir, file.name, file.good);
        // The streamed reason is evaluated only when the check fails, and then the list has an
        // entry, so front() is not called on an empty list.
        EXPECT_TRUE(feed.skipped_files.empty()) << feed.skipped_files.front().reason;
        // The two trips are those of small_feed; the checked file must not change them.
        EXPECT_EQ(feed.trips.size(), 2u);
    }
}

TEST(CheckedFiles, ARowThatDoesNotMatchDropsTheFileWithTheFieldAtFault) {
    for (const CheckedFile& file : checked_files()) {
        for (const BadText& bad : file.bad) {
            SCOPED_TRACE(file.name + ": " + bad.text);
            TempDir dir;
            const Feed feed = read_with(dir, file.name, bad.text);
            // Has to be an ASSERT, since front() below needs an entry. Exactly one note also means
            // that the fault did not spread to another file.
            ASSERT_EQ(feed.skipped_files.size(), 1u);
            const SkippedFile& note = feed.skipped_files.front();
            EXPECT_EQ(note.file, file.name);
            EXPECT_EQ(note.informational, file.informational);
            // The text stops at the byte offset, which depends on the length of each header. The
            // reason is therefore checked from both ends and the number between them is left open.
            const std::string start =
                "impossible to read csv file '" + file.name + "': CSV deserialize error: record 1 (line: 2, byte: ";
            EXPECT_TRUE(note.reason.starts_with(start)) << note.reason;
            EXPECT_TRUE(note.reason.ends_with("): " + bad.detail)) << note.reason;
            // Routing loses nothing.
            EXPECT_EQ(feed.trips.size(), 2u);
            EXPECT_EQ(feed.stops.size(), 2u);
        }
    }
}

// A FeedInfo keeps the publisher name and the version but not the dates. The faulty text has a
// good name and version and a feed_start_date of "2024", and still nothing is kept: a fault in a
// column that is not stored drops the whole record.
TEST(CheckedFiles, FeedInfoKeepsItsFieldsOnlyWhenEveryColumnChecks) {
    TempDir dir;
    // The ASSERT on the name guards the reliance on the table's order, so that an entry added at
    // the end stops the test here with a clear message.
    const CheckedFile& feed_info = checked_files().back();
    ASSERT_EQ(feed_info.name, "feed_info.txt");
    EXPECT_EQ(read_with(dir, feed_info.name, feed_info.good).feed_info,
              (std::vector<FeedInfo>{{0, "Pub", "v1"}}));
    // Uses the same directory as the read before it, so the faulty feed_info.txt has to take the
    // place of the good one.
    EXPECT_TRUE(read_with(dir, feed_info.name, feed_info.bad.front().text).feed_info.empty());
}

}  // namespace
}  // namespace tarnio::gtfs
