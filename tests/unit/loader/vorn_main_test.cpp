/*
 * Checks vorn_main, the command-line entry point. It tests whether the resident table is present,
 * parses up to two words into a macro file name and an M option, may reset the table, loads the
 * file and lists the result. run prepends the program name and returns four things: the output,
 * the exit status, every resident function called in order, and the names the source was asked to
 * open. Tests therefore see exactly which steps ran and in what order. The presence test comes
 * first, and a missing resident ends the run without the banner.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/vorn.h"
#include "tests/support/vorn_fakes.h"

using vorn_test::FakeConsole;
using vorn_test::FakeResident;
using vorn_test::MemorySource;

namespace {

const std::string banner = "VORN  Keyboard enhancer  version 1.03  (nonresident portion)\r\n";
const std::string empty_listing = "\r\n\r\nVORN macro table size =  1000 bytes\r\n"
                                  "      Remaining space =  1000 bytes\r\n";

struct VornRun {
    std::string output;
    int status;
    std::vector<uint8_t> functions;
    std::vector<std::string> opened;
};

VornRun run(std::vector<const char*> words, FakeResident& resident, MemorySource& file) {
    // argv[0] is "vorn", so the words count from argv[1].
    words.insert(words.begin(), "vorn");
    FakeConsole console;
    const int status =
        vorn_main(static_cast<int>(words.size()), words.data(), console, file, resident);
    return {console.bytes, status, resident.functions(), file.opened};
}

// The output after the banner and the one-line maker's notice.
std::string after_notice(const std::string& output) {
    // The banner must open the output and the following line must hold some text. Everything after
    // that line's CR LF is returned.
    EXPECT_EQ(output.compare(0, banner.size(), banner), 0) << "banner: " << output;
    const size_t notice_end = output.find("\r\n", banner.size());
    EXPECT_NE(notice_end, std::string::npos);
    EXPECT_GT(notice_end, banner.size()) << "the notice is not empty";
    return output.substr(notice_end + 2);
}

// Calls of the presence test: 87h then 86h.
const std::vector<uint8_t> presence = {0x87, 0x86};

} // namespace

TEST(VornMain, AbsentResidentGivesOnlyTheMessageForEveryCommandLine) {
    const std::vector<std::vector<const char*>> lines = {{},     {"file.mac"},    {"/M"},
                                                         {"/X"}, {"a", "b", "c"}, {"a", "/m"}};
    for (const auto& words : lines) {
        FakeResident resident;
        // With no resident, only 87h is called. The message is the whole output and the status is
        // 0, whatever the command line holds, even when it is invalid.
        resident.installed = false;
        MemorySource file("<F1>=\"a\"\n");
        const VornRun r = run(words, resident, file);
        EXPECT_EQ(r.output, "\r\nVR.COM has not been installed.\r\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.functions, (std::vector<uint8_t>{0x87}));
        EXPECT_TRUE(r.opened.empty());
    }
}

TEST(VornMain, TableSizeFFFFReadsAsNotInstalled) {
    FakeResident resident;
    // A size answer of FFFFh, given after 87h and 86h, also reads as not installed.
    resident.size_answer_override = true;
    resident.size_answer = 0xFFFF;
    MemorySource file;
    const VornRun r = run({"file.mac"}, resident, file);
    EXPECT_EQ(r.output, "\r\nVR.COM has not been installed.\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.functions, presence);
}

TEST(VornMain, CommandLineFaultsAreReportedBeforeAnythingReachesTheResident) {
    struct Case {
        std::vector<const char*> words;
        const char* message;
    };
    // Three or more words fail on their count. Otherwise any word that is neither a file name nor
    // an M option in / or - form is an invalid parameter, even beside a valid /M. M options with
    // no file name give the no-file message, even when repeated.
    const Case cases[] = {
        {{"a", "b", "c"}, "\r\nInvalid number of parameters.\r\n"},
        {{"/X", "/M", "file"}, "\r\nInvalid number of parameters.\r\n"},
        {{"a", "b", "c", "d"}, "\r\nInvalid number of parameters.\r\n"},
        {{"/MX"}, "\r\nInvalid parameter.\r\n"},
        {{"/X"}, "\r\nInvalid parameter.\r\n"},
        {{"-"}, "\r\nInvalid parameter.\r\n"},
        {{"/"}, "\r\nInvalid parameter.\r\n"},
        {{"-mm"}, "\r\nInvalid parameter.\r\n"},
        {{"file", "/X"}, "\r\nInvalid parameter.\r\n"},
        {{"/X", "file"}, "\r\nInvalid parameter.\r\n"},
        {{"/X", "/Q"}, "\r\nInvalid parameter.\r\n"},
        {{"/M", "/X"}, "\r\nInvalid parameter.\r\n"},
        {{"/M"}, "\r\nNo file specified for load.\r\n"},
        {{"-m", "/M"}, "\r\nNo file specified for load.\r\n"},
    };
    for (const Case& c : cases) {
        FakeResident resident;
        MemorySource file("<F1>=\"a\"\n");
        const VornRun r = run(c.words, resident, file);
        EXPECT_EQ(after_notice(r.output), c.message) << c.words[0];
        EXPECT_EQ(r.status, 0) << c.words[0];
        // Faults are reported after the presence test and before any reset, definition or listing;
        // the status is 0 and nothing is opened.
        EXPECT_EQ(r.functions, presence) << c.words[0];
        EXPECT_TRUE(r.opened.empty()) << c.words[0];
    }
}

TEST(VornMain, NoArgumentsListsWithoutReset) {
    FakeResident resident;
    resident.records.push_back(vorn_test::make_record(0x3B00, {'d', 'i', 'r', 0x0D}));
    MemorySource file;
    const VornRun r = run({}, resident, file);
    // 991 = 1000 - (5 + 4), the cost of the "dir\r" record.
    EXPECT_EQ(after_notice(r.output), "\r\n<F1> = \"dir\\r\"\r\n\r\n"
                                      "VORN macro table size =  1000 bytes\r\n"
                                      "      Remaining space =   991 bytes\r\n");
    EXPECT_EQ(r.status, 0);
    // First comes the presence test, 87h 86h. The listing then asks 87h 86h for the size, followed
    // by two 87h 85h fetches: one for the F1 record and one that ends the list. There is no 80h,
    // so the table is not reset.
    EXPECT_EQ(r.functions, (std::vector<uint8_t>{0x87, 0x86, 0x87, 0x86, 0x87, 0x85, 0x87, 0x85}));
    EXPECT_TRUE(r.opened.empty());
}

TEST(VornMain, LoadResetsUnlessAnMOptionIsGiven) {
    struct Case {
        std::vector<const char*> words;
        bool reset;
        const char* loaded;
    };
    // The M option may use / or -, either case, and come before or after the name. With two names
    // only the second is opened, and the table is reset.
    const Case cases[] = {
        {{"keys.mac"}, true, "keys.mac"},        {{"keys.mac", "/M"}, false, "keys.mac"},
        {{"/M", "keys.mac"}, false, "keys.mac"}, {{"-m", "keys.mac"}, false, "keys.mac"},
        {{"keys.mac", "/m"}, false, "keys.mac"}, {{"keys.mac", "-M"}, false, "keys.mac"},
        {{"a.mac", "b.mac"}, true, "b.mac"},
    };
    for (const Case& c : cases) {
        FakeResident resident;
        resident.records.push_back(vorn_test::make_record(0x3C00, {'o', 'l', 'd'}));
        MemorySource file("<F1>=\"a\"\n");
        const VornRun r = run(c.words, resident, file);
        EXPECT_EQ(r.status, 0) << c.loaded;
        EXPECT_EQ(r.opened, std::vector<std::string>{c.loaded});
        // The expected calls are, in order: the presence test; 87h 80h only when resetting; 87h
        // 83h for the one definition in the file; then the listing, with one fetch per record plus
        // one that ends it. Without a reset the old F2 record stays, which makes two records.
        std::vector<uint8_t> expected = presence;
        if (c.reset)
            expected.insert(expected.end(), {0x87, 0x80});
        expected.insert(expected.end(), {0x87, 0x83, 0x87, 0x86});
        const size_t records = c.reset ? 1 : 2;
        for (size_t i = 0; i <= records; ++i)
            expected.insert(expected.end(), {0x87, 0x85});
        EXPECT_EQ(r.functions, expected) << c.loaded;
        EXPECT_EQ(resident.records.size(), records) << c.loaded;
        EXPECT_NE(r.output.find("<F1> = \"a\""), std::string::npos) << c.loaded;
    }
}

TEST(VornMain, AFileThatCannotBeOpenedLeavesTheTableAsItWas) {
    for (const bool m_option : {false, true}) {
        FakeResident resident;
        resident.records.push_back(vorn_test::make_record(0x3C00, {'o', 'l', 'd'}));
        MemorySource file;
        // The open fails, so nothing is reset, even without /M, and the old record stays. The
        // status is 1, and the name was still tried.
        file.openable = false;
        const VornRun r = run(m_option ? std::vector<const char*>{"missing.mac", "/M"}
                                       : std::vector<const char*>{"missing.mac"},
                              resident, file);
        EXPECT_EQ(after_notice(r.output), "\r\nError opening macro file\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.opened, std::vector<std::string>{"missing.mac"});
        EXPECT_EQ(r.functions, presence) << "no reset, no definition";
        EXPECT_EQ(resident.records.size(), 1u);
    }
}

TEST(VornMain, ASlashWordNamesTheFileOnlyWhenThePlatformHasIt) {
    struct Case {
        std::vector<const char*> words;
        std::vector<std::string> existing;
        const char* loaded; // nullptr: the words are judged as options
    };
    // A word starting with / is a file name when the source lists it as existing, so /abc loads
    // beside /M. /M, /X and -mx are still judged as options even when a file of that name exists.
    // An unlisted /home/me/keys.mac is judged as an option.
    const Case cases[] = {
        {{"/home/me/keys.mac"}, {"/home/me/keys.mac"}, "/home/me/keys.mac"},
        {{"/home/me/keys.mac", "/M"}, {"/home/me/keys.mac"}, "/home/me/keys.mac"},
        {{"/M", "/abc"}, {"/abc"}, "/abc"},
        {{"/home/me/keys.mac"}, {}, nullptr},
        {{"/M"}, {"/M"}, nullptr},
        {{"/X"}, {"/X"}, nullptr},
        {{"-mx"}, {"-mx"}, nullptr},
    };
    for (const Case& c : cases) {
        FakeResident resident;
        MemorySource file("<F1>=\"a\"\n");
        file.existing = c.existing;
        const VornRun r = run(c.words, resident, file);
        EXPECT_EQ(r.status, 0) << c.words[0];
        if (c.loaded != nullptr) {
            EXPECT_EQ(r.opened, std::vector<std::string>{c.loaded});
            EXPECT_NE(r.output.find("<F1> = \"a\""), std::string::npos) << c.words[0];
        } else {
            EXPECT_TRUE(r.opened.empty()) << c.words[0];
            // Words judged as options end the run after the presence test, with nothing opened.
            EXPECT_EQ(r.functions, presence) << c.words[0];
        }
    }
}

TEST(VornMain, LoadErrorEndsWithStatusOneAndNoListing) {
    FakeResident resident;
    MemorySource file("<F1>=\"a\"\n<F2> x\n");
    const VornRun r = run({"keys.mac"}, resident, file);
    // F1 is defined before the second line fails, so its record stays. The status is 1 and no
    // listing follows.
    EXPECT_EQ(after_notice(r.output), "\r\nMacro definition error in line 1\r\n"
                                      "Caused by load source line 44\r\nb -> \">\"");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(resident.records.size(), 1u);
    // The record that stays is the F1 one, 3B00h.
    EXPECT_EQ(resident.records[0].trigger, 0x3B00);
}

TEST(VornMain, EmptyTableListingAfterTheNotice) {
    FakeResident resident;
    MemorySource file;
    const VornRun r = run({}, resident, file);
    // With no words and an empty table, the output after the notice is exactly the empty listing.
    EXPECT_EQ(after_notice(r.output), empty_listing);
}
