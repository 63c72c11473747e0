// recomp_generate on a real recompiler: records and text into the job, the
// dump numbering, one file per module in CV1K_RECOMP_DUMP, and an empty or
// unusable dump folder writing nothing.
#include "recomp/generate.h"
#include "recomp/recomp.h"
#include "recomp/tcc_driver.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Any path that stat can describe counts as existing, so this serves for dump files and folders
// alike.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads the whole file as raw bytes so a dump can be compared with a job's c_text character for
// character.
std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = orb_test::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// A recompiler over small images: ADD R1,R2 / RTS / NOP at ROM 0x100.
struct rig {
    std::vector<uint64_t> rom = std::vector<uint64_t>(0x1000 / 8);
    std::vector<uint64_t> ram = std::vector<uint64_t>(0x1000 / 8);
    recompiler* rc = nullptr;

    rig() {
        // The word holds the four halfwords at 0x100 to 0x106, highest bits first: the three
        // instructions, then a zero halfword.
        rom[0x100 / 8] = 0x321C000B00090000ull;
        rc = recomp_create();
        recomp_configure(rc, {rom.data(), 0x1000, ram.data(), 0x0C000000, 0x1000, 0x0C000310});
    }
    ~rig() { recomp_destroy(rc); }
};

class GenerateDump : public ::testing::Test {
protected:
    // Clears the dump folder after each test so that no later test writes dumps into a removed
    // temporary folder.
    void TearDown() override { unsetenv("CV1K_RECOMP_DUMP"); }
};

}  // namespace

TEST_F(GenerateDump, WritesOneFilePerModule) {
    orb_test::temp_dir dir;
    setenv("CV1K_RECOMP_DUMP", dir.path().c_str(), 1);
    rig r;
    translation_job first, second;
    ASSERT_TRUE(recomp_generate(r.rc, {0x100}, &first));
    // The same ROM code under the 0x80000000 alias is generated again as a second module, so the
    // counter reaches 2.
    ASSERT_TRUE(recomp_generate(r.rc, {0x80000100u}, &second));
    EXPECT_EQ(r.rc->modules_generated, 2u);

    // Only two records: the NOP in the RTS delay slot travels as the RTS record's slot_opcode, not
    // as a record of its own.
    ASSERT_EQ(first.insns.size(), 2u);
    EXPECT_EQ(first.insns[0].addr, 0x100u);
    EXPECT_EQ(first.insns[1].addr, 0x102u);
    EXPECT_EQ(first.insns[1].slot_opcode, 0x0009);
    EXPECT_EQ(first.c_text.compare(0, std::strlen(RECOMP_PRELUDE), RECOMP_PRELUDE), 0);
    // Labels carry the address as it was reached, alias bits included, so each module names only
    // its own start.
    EXPECT_NE(first.c_text.find("&&L100,"), std::string::npos);
    EXPECT_EQ(first.c_text.find("&&L80000100,"), std::string::npos);
    EXPECT_NE(second.c_text.find("&&L80000100,"), std::string::npos);

    // Each generate call writes its text verbatim, numbered in call order from zero.
    EXPECT_EQ(read_text(dir.file("module0.c")), first.c_text);
    EXPECT_EQ(read_text(dir.file("module1.c")), second.c_text);
    EXPECT_FALSE(exists(dir.file("module2.c")));
}

TEST_F(GenerateDump, NothingCollectedLeavesJobAndCounterAlone) {
    orb_test::temp_dir dir;
    setenv("CV1K_RECOMP_DUMP", dir.path().c_str(), 1);
    rig r;
    translation_job job;
    job.c_text = "untouched";
    // An odd address, one between ROM and RAM, and one past the end of RAM all yield no records,
    // so generate returns false.
    EXPECT_FALSE(recomp_generate(r.rc, {0x101, 0x2000, 0x0FFFFFFE}, &job));
    EXPECT_EQ(job.c_text, "untouched");
    EXPECT_TRUE(job.insns.empty());
    EXPECT_EQ(r.rc->modules_generated, 0u);
    EXPECT_FALSE(exists(dir.file("module0.c")));
}

TEST_F(GenerateDump, EmptyOrUnusableFolderWritesNothing) {
    const uint32_t number = 4011999;
    // The path is built by plain joining, so an empty folder would point at the root; the checks
    // below show that this file is never created.
    const std::string root_file = recomp_dump_path("", number);
    ASSERT_EQ(root_file, "/module4011999.c");
    ASSERT_FALSE(exists(root_file));

    setenv("CV1K_RECOMP_DUMP", "", 1);  // empty counts as unset: not the root folder
    recomp_dump_module(number, "text");
    EXPECT_FALSE(exists(root_file));

    unsetenv("CV1K_RECOMP_DUMP");
    recomp_dump_module(number, "text");
    EXPECT_FALSE(exists(root_file));

    orb_test::temp_dir dir;
    // Writing into a folder that does not exist fails without an error and creates nothing.
    const std::string missing = dir.file("no/such/folder");
    setenv("CV1K_RECOMP_DUMP", missing.c_str(), 1);
    recomp_dump_module(number, "text");  // silent
    EXPECT_FALSE(exists(recomp_dump_path(missing, number)));

    setenv("CV1K_RECOMP_DUMP", dir.path().c_str(), 1);
    recomp_dump_module(number, "text");
    EXPECT_EQ(read_text(recomp_dump_path(dir.path(), number)), "text");
}

// The dump number is modules_generated + modules_installed, taken before
// the count grows: after one module is translated and installed, the next
// text is module2.c.
TEST_F(GenerateDump, NumberCountsInstalledModules) {
    orb_test::temp_dir dir;
    setenv("CV1K_RECOMP_DUMP", dir.path().c_str(), 1);
    rig r;
    std::string error;
    // Translating and installing at once also dumps its text, as module0.c.
    ASSERT_TRUE(recomp_translate_now(r.rc, {0x100}, &error)) << error;
    ASSERT_EQ(r.rc->modules_installed, 1u);
    EXPECT_TRUE(exists(dir.file("module0.c")));
    translation_job job;
    // Another alias of the same ROM code still yields a fresh module.
    ASSERT_TRUE(recomp_generate(r.rc, {0xA0000100u}, &job));
    EXPECT_EQ(read_text(dir.file("module2.c")), job.c_text);
    EXPECT_FALSE(exists(dir.file("module1.c")));
}
