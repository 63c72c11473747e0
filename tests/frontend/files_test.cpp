// Paths, folder chains, whole-file reads, the atomic write, listings and the log.
#include "frontend/files.h"
#include "frontend/log.h"
#include "tests/frontend/support/big_file.h"
#include "tests/frontend/support/fake_game.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using fe_test::read_text;
using fe_test::write_text;
using orb_test::temp_dir;

namespace {

// A file path of exactly `length` bytes below `base`, its folders created.
std::string long_path(const std::string& base, size_t length) {
    std::string folder = base + "/long";
    while (folder.size() + 1 + 200 + 1 + 100 < length) folder += "/" + std::string(200, 'd');
    EXPECT_TRUE(fe_make_dirs(folder.c_str()));
    std::string path = folder + "/";
    path += std::string(length - path.size(), 'f');
    return path;
}

}  // namespace

TEST(Paths, DirnameJoinAndBasename) {
    struct {
        const char* path;
        const char* folder;
    } dirnames[] = {
        {"/", "/"}, {"/a", "/"}, {"a", ""}, {"a/b/", "a/b"}, {"D:/x", "D:/"}, {"D:x/y", "D:x"},
        {"a\\b", "a"}, {"/a/b/c.zip", "/a/b"},
    };
    for (const auto& c : dirnames) {
        char out[FE_PATH_MAX];
        fe_path_dirname(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.folder) << c.path;
    }

    struct {
        const char* first;
        const char* second;
        const char* joined;
    } joins[] = {{"", "x", "/x"}, {"dir/", "x", "dir/x"}, {"dir", "x", "dir/x"}, {"dir\\", "x", "dir\\x"}};
    for (const auto& c : joins) {
        char out[FE_PATH_MAX];
        EXPECT_TRUE(fe_path_join(out, sizeof out, c.first, c.second));
        EXPECT_STREQ(out, c.joined);
    }
    // A join that does not fit is cut and reported; one that just fits is not.
    char small[6];
    EXPECT_FALSE(fe_path_join(small, sizeof small, "abc", "de"));
    EXPECT_STREQ(small, "abc/d");
    EXPECT_TRUE(fe_path_join(small, sizeof small, "ab", "de"));

    EXPECT_STREQ(fe_path_basename("/a/b.zip"), "b.zip");
    EXPECT_STREQ(fe_path_basename("c:\\roms\\b.zip"), "b.zip");
    EXPECT_STREQ(fe_path_basename("plain"), "plain");
    EXPECT_STREQ(fe_path_basename("a/b/"), "");
    EXPECT_EQ(fe_path_separator(), '/');
}

// A path shortened for a message keeps its start and its file name and
// loses the middle; a file name too long on its own keeps its end; no cut
// falls inside a UTF-8 character.
TEST(Paths, ShortenedKeepsStartAndFileName) {
    struct {
        const char* path;
        size_t max;
        const char* shown;
    } cases[] = {
        {"/home/ann/states/slot01.fest", 40, "/home/ann/states/slot01.fest"},  // fits: whole
        {"/home/ann/states/slot01.fest", 28, "/home/ann/states/slot01.fest"},
        {"/home/ann/states/slot01.fest", 22, "/home/a.../slot01.fest"},
        {"/home/ann/states/slot01.fest", 15, ".../slot01.fest"},
        {"/home/ann/states/slot01.fest", 14, "...slot01.fest"},
        {"/home/ann/states/slot01.fest", 10, "...01.fest"},
        {"/home/ann/states/slot01.fest", 3, "..."},
        {"slot01.fest", 8, "....fest"},
        {"/h\xc3\xa9/\xc3\xa9\xc3\xa9\xc3\xa9/a", 9, "/h\xc3\xa9.../a"},
        {"/h\xc3\xa9/\xc3\xa9\xc3\xa9\xc3\xa9/a", 8, "/h.../a"},  // not inside the \xc3\xa9
        {"/x/\xc3\xa9\xc3\xa9\xc3\xa9", 6, "/...\xc3\xa9"},
    };
    for (const auto& c : cases) {
        char out[FE_PATH_MAX];
        fe_path_shorten(c.path, c.max, out);
        EXPECT_STREQ(out, c.shown) << c.path << " in " << c.max;
        EXPECT_LE(std::strlen(out), c.max) << c.path;
    }
}

TEST(Paths, RealPathAndHome) {
    temp_dir t;
    ASSERT_EQ(mkdir(t.file("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(t.file("d").c_str(), t.file("link").c_str()), 0);
    char out[FE_PATH_MAX];
    fe_real_path((t.file("link") + "/../d").c_str(), out, sizeof out);
    char expect[FE_PATH_MAX];
    ASSERT_NE(realpath(t.file("d").c_str(), expect), nullptr);
    EXPECT_STREQ(out, expect);
    // A path that does not exist is copied; into itself nothing changes.
    fe_real_path("no/such/thing", out, sizeof out);
    EXPECT_STREQ(out, "no/such/thing");
    fe_real_path(out, out, sizeof out);
    EXPECT_STREQ(out, "no/such/thing");

    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", "/home/tester", 1);
    EXPECT_TRUE(fe_home_dir(out, sizeof out));
    EXPECT_STREQ(out, "/home/tester");
    unsetenv("HOME");
    EXPECT_FALSE(fe_home_dir(out, sizeof out));
    if (old) setenv("HOME", saved.c_str(), 1);
}

TEST(Files, MakeDirs) {
    temp_dir t;
    // Repeated and trailing separators.
    std::string chain = t.path() + "//a/b//c///";
    EXPECT_TRUE(fe_make_dirs(chain.c_str()));
    EXPECT_TRUE(fe_is_dir(t.file("a").c_str()));
    EXPECT_TRUE(fe_is_dir(t.file("a/b").c_str()));
    EXPECT_TRUE(fe_is_dir(t.file("a/b/c").c_str()));
    // Again on an existing folder: nothing to do, true.
    EXPECT_TRUE(fe_make_dirs(t.file("a/b/c").c_str()));
    // Below a regular file: false, and nothing is created.
    write_text(t.file("file"), "x");
    EXPECT_FALSE(fe_make_dirs(t.file("file/sub/deeper").c_str()));
    EXPECT_FALSE(fe_make_dirs(t.file("file").c_str()));
    EXPECT_TRUE(fe_is_file(t.file("file").c_str()));
    EXPECT_FALSE(fe_is_dir(t.file("file").c_str()));
    EXPECT_TRUE(fe_make_dirs("/"));
}

TEST(Files, ReadFile) {
    temp_dir t;
    write_text(t.file("empty"), "");
    size_t len = 99;
    int result = -1;
    uint8_t* data = fe_read_file(t.file("empty").c_str(), 0, &len, &result);
    ASSERT_NE(data, nullptr);  // an empty file is a one-byte buffer, not null
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(result, FE_READ_OK);
    std::free(data);

    write_text(t.file("text"), std::string("ab\0c", 4));
    data = fe_read_file(t.file("text").c_str(), 4, &len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(data, "ab\0c\0", 5), 0);
    std::free(data);

    // Failures tell the OS's reason: a missing file apart from one that is
    // there but cannot be read.
    int error = -1;
    EXPECT_EQ(fe_read_file(t.file("missing").c_str(), 100, &len, &result, &error), nullptr);
    EXPECT_EQ(result, FE_READ_FAILED);
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(fe_read_found_nothing(result, error));
    EXPECT_EQ(fe_read_file((t.file("text") + "/below").c_str(), 100, &len, &result, &error), nullptr);
    EXPECT_EQ(error, ENOTDIR);  // a file where a folder should be: nothing there either
    EXPECT_TRUE(fe_read_found_nothing(result, error));
    const std::string text = t.file("text");
    fe_test_file_faults = {text.c_str(), EACCES, 0, 0, 0};
    EXPECT_EQ(fe_read_file(text.c_str(), 100, &len, &result, &error), nullptr);
    fe_test_file_faults = {};
    EXPECT_EQ(result, FE_READ_FAILED);
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(fe_read_found_nothing(result, error));
    char why[160];
    fe_read_failure_text(result, error, 0, why, sizeof why);
    EXPECT_STREQ(why, "Permission denied");
    data = fe_read_file(text.c_str(), 100, &len, &result, &error);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(error, 0);
    std::free(data);

    // One byte over the limit is too large, told apart from a failed read.
    len = 0;
    EXPECT_EQ(fe_read_file(t.file("text").c_str(), 3, &len, &result), nullptr);
    EXPECT_EQ(result, FE_READ_TOO_LARGE);
    EXPECT_EQ(len, 4u);
}

// Only a regular file is read, and nothing is waited on: a folder, a FIFO,
// a socket, a device, and a link to a FIFO are refused, each named as what
// it is. The FIFO has a writer (the test holds it open with data waiting),
// so a read that opened it would neither block nor fail, but take the data;
// the data is still there afterwards.
TEST(Files, ReadsOnlyRegularFiles) {
    temp_dir t;
    const std::string fifo = t.file("fifo"), sock = t.file("sock"), link = t.file("link");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, "data", 4), 4);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    // The kind comes back in its own out-parameter; the error number is 0,
    // so a caller that shows it as one cannot print "Unknown error 4096".
    const struct {
        const char* what;
        std::string path;
        mode_t type;
        const char* why;
    } cases[] = {
        {"folder", t.path(), S_IFDIR, "it is a folder, not a file"},
        {"FIFO", fifo, S_IFIFO, "it is a FIFO (named pipe), not a regular file"},
        {"link to a FIFO", link, S_IFIFO, "it is a FIFO (named pipe), not a regular file"},
        {"socket", sock, S_IFSOCK, "it is a socket, not a regular file"},
        {"device", "/dev/null", S_IFCHR, "it is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t len = 99;
        int result = -1, error = -1;
        mode_t type = 0;
        uint8_t* data = fe_read_file(c.path.c_str(), 100, &len, &result, &error, &type);
        EXPECT_EQ(data, nullptr);
        std::free(data);
        EXPECT_EQ(result, FE_READ_NOT_A_FILE);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(type, c.type);
        EXPECT_FALSE(fe_read_found_nothing(result, error));
        char why[160];
        fe_read_failure_text(result, error, type, why, sizeof why);
        EXPECT_STREQ(why, c.why);
    }
    char left[8] = "";
    EXPECT_EQ(read(held, left, sizeof left), 4);
    EXPECT_STREQ(left, "data");
    close(s);
    close(held);
}

// A file of several GiB is refused by its size alone: nothing is allocated
// or read (reading it would take 4 GiB and most of a minute).
TEST(Files, HugeFileIsRefusedBeforeAnyOfItIsRead) {
    temp_dir t;
    fe_test::sparse_file(t.file("huge"), 4 * fe_test::GiB, {'x'});
    const uint64_t before = fe_test::peak_memory();
    size_t len = 0;
    int result = -1;
    EXPECT_EQ(fe_read_file(t.file("huge").c_str(), 1ull << 30, &len, &result), nullptr);
    EXPECT_EQ(result, FE_READ_TOO_LARGE);
    EXPECT_EQ(len, 4 * fe_test::GiB);
    EXPECT_LT(fe_test::peak_memory() - before, 64ull << 20);
}

// A rename to a new name never replaces a file that has that name.
TEST(Files, RenameToANewNameNeverReplaces) {
    temp_dir t;
    write_text(t.file("a"), "first");
    write_text(t.file("taken"), "other");
    EXPECT_EQ(fe_rename_new(t.file("a").c_str(), t.file("taken").c_str()), EEXIST);
    EXPECT_EQ(read_text(t.file("a")), "first");
    EXPECT_EQ(read_text(t.file("taken")), "other");
    EXPECT_EQ(fe_rename_new(t.file("a").c_str(), t.file("b").c_str()), 0);
    EXPECT_FALSE(fe_is_file(t.file("a").c_str()));
    EXPECT_EQ(read_text(t.file("b")), "first");
    EXPECT_EQ(fe_rename_new(t.file("a").c_str(), t.file("c").c_str()), ENOENT);
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
    temp_dir t;
    std::string path = t.file("settings.ini");
    write_text(path, "old");
    ASSERT_TRUE(fe_write_file_atomic(path.c_str(), "new data", 8));
    EXPECT_EQ(read_text(path), "new data");
    EXPECT_FALSE(fe_is_file((path + ".tmp").c_str()));
    // A leftover temporary file from an interrupted write is replaced.
    write_text(path + ".tmp", "stale stale stale");
    ASSERT_TRUE(fe_write_file_atomic(path.c_str(), "", 0));
    EXPECT_EQ(read_text(path), "");
    EXPECT_FALSE(fe_is_file((path + ".tmp").c_str()));
    // So is a symbolic link there: it is not followed, so the file it
    // points to is not truncated or written.
    write_text(t.file("victim"), "victim data");
    ASSERT_EQ(symlink(t.file("victim").c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(fe_write_file_atomic(path.c_str(), "via link?", 9));
    EXPECT_EQ(read_text(path), "via link?");
    EXPECT_EQ(read_text(t.file("victim")), "victim data");
    // And a FIFO there, which the write never opens: it would wait for a
    // reader (the test holds one, so that a write through it could not
    // block but would send the data down the pipe).
    ASSERT_EQ(mkfifo((path + ".tmp").c_str(), 0644), 0);
    const int reader = open((path + ".tmp").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int error = -1;
    ASSERT_TRUE(fe_write_file_atomic(path.c_str(), "not in the pipe", 15, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_text(path), "not in the pipe");
    char piped[16];
    EXPECT_EQ(read(reader, piped, sizeof piped), -1);  // nothing was written into it
    close(reader);
}

// Every failure leaves the old file whole (we run as root: no permission
// tricks, only fixtures that make a step fail).
TEST(Files, AtomicWriteFailuresKeepTheOldFile) {
    temp_dir t;
    // Each failure's reason names the true cause: a folder in the way is
    // named as one.
    char why[200];
    {
        // The temporary name is a folder: it cannot be cleared away, and
        // that is the reason (not the "File exists" of the create after).
        std::string path = t.file("a.ini");
        write_text(path, "old a");
        ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
        int error = 0;
        EXPECT_FALSE(fe_write_file_atomic(path.c_str(), "new", 3, &error));
        EXPECT_EQ(error, EISDIR);
        fe_write_failure_text(path.c_str(), error, why, sizeof why);
        EXPECT_STREQ(why, "a.ini.tmp is a folder");
        EXPECT_EQ(read_text(path), "old a");
        EXPECT_TRUE(fe_is_dir((path + ".tmp").c_str()));  // not ours: left alone
    }
    {
        // The target is a folder with content: the rename fails, the
        // temporary file goes away.
        std::string path = t.file("b");
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        write_text(path + "/inside", "keep");
        int error = 0;
        EXPECT_FALSE(fe_write_file_atomic(path.c_str(), "new", 3, &error));
        fe_write_failure_text(path.c_str(), error, why, sizeof why);
        EXPECT_STREQ(why, "b is a folder");
        EXPECT_EQ(read_text(path + "/inside"), "keep");
        EXPECT_FALSE(fe_is_file((path + ".tmp").c_str()));
    }
    {
        // The disk refuses the write (injected): the error number comes back.
        std::string path = t.file("c.ini");
        write_text(path, "old c");
        fe_test_file_faults = {path.c_str(), 0, 0, ENOSPC, 0};
        int error = 0;
        EXPECT_FALSE(fe_write_file_atomic(path.c_str(), "new", 3, &error));
        fe_test_file_faults = {};
        EXPECT_EQ(error, ENOSPC);
        fe_write_failure_text(path.c_str(), error, why, sizeof why);
        EXPECT_STREQ(why, "No space left on device");
        EXPECT_EQ(read_text(path), "old c");
        EXPECT_FALSE(fe_is_file((path + ".tmp").c_str()));
    }
    {
        // The temporary name must fit 2048 bytes with its terminator. For a
        // path of 2047 bytes a cut "%s.tmp" would be the target itself.
        std::string longest = long_path(t.path(), FE_PATH_MAX - 1);
        write_text(longest, "old long");
        EXPECT_FALSE(fe_write_file_atomic(longest.c_str(), "new", 3));
        EXPECT_EQ(read_text(longest), "old long");
        std::string too_long = long_path(t.path(), FE_PATH_MAX - 4);  // ".tmp" needs 4 more
        EXPECT_FALSE(fe_write_file_atomic(too_long.c_str(), "new", 3));
        std::string fits = long_path(t.path(), FE_PATH_MAX - 5);
        EXPECT_TRUE(fe_write_file_atomic(fits.c_str(), "new", 3));
        EXPECT_EQ(read_text(fits), "new");
    }
}

TEST(Listings, OrderHiddenNamesAndGrowth) {
    temp_dir t;
    write_text(t.file("b"), "");
    write_text(t.file("A"), "");
    ASSERT_EQ(mkdir(t.file("c").c_str(), 0755), 0);
    write_text(t.file(".h"), "");
    ASSERT_EQ(symlink(t.file("c").c_str(), t.file("Z-link").c_str()), 0);  // a link to a folder is a folder
    ASSERT_EQ(symlink(t.file("gone").c_str(), t.file("dangling").c_str()), 0);  // status unreadable: skipped
    dir_entry* list = nullptr;
    int n = fe_list_dir(t.path().c_str(), &list);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(list[0].name, "c");
    EXPECT_EQ(list[0].is_dir, 1u);
    EXPECT_STREQ(list[1].name, "Z-link");
    EXPECT_EQ(list[1].is_dir, 1u);
    EXPECT_STREQ(list[2].name, "A");
    EXPECT_EQ(list[2].is_dir, 0u);
    EXPECT_STREQ(list[3].name, "b");
    std::free(list);

    // More than 64 visible entries are all listed, in order.
    temp_dir many;
    for (int i = 0; i < 150; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", 149 - i);
        write_text(many.file(name), "");
    }
    n = fe_list_dir(many.path().c_str(), &list);
    ASSERT_EQ(n, 150);
    for (int i = 0; i < n; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        EXPECT_STREQ(list[i].name, name);
    }
    std::free(list);

    EXPECT_EQ(fe_list_dir(t.file("missing").c_str(), &list), -1);
}

TEST(Listings, Locations) {
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", "/no/such/home", 1);
    dir_entry* list = nullptr;
    int n = fe_list_locations(&list);
    ASSERT_GE(n, 2);
    ASSERT_LE(n, 6);
    EXPECT_STREQ(list[0].name, "/no/such/home");  // not tested for existence
    EXPECT_STREQ(list[1].name, "/");
    for (int i = 0; i < n; i++) EXPECT_EQ(list[i].is_dir, 1u);
    for (int i = 2; i < n; i++) EXPECT_TRUE(fe_is_dir(list[i].name));
    std::free(list);
    unsetenv("HOME");
    n = fe_list_locations(&list);
    ASSERT_GE(n, 1);
    EXPECT_STREQ(list[0].name, "/");
    std::free(list);
    if (old) setenv("HOME", saved.c_str(), 1);
}

TEST(Log, LinesGoToStderrAndTheFileAndLongOnesAreCut) {
    temp_dir t;
    std::string path = t.file("frontend.log");
    write_text(path, "previous run\n");
    fe_log_open(path.c_str());  // truncates
    testing::internal::CaptureStderr();
    fe_log("hello %s %d", "world", 42);
    fe_log("%s", std::string(5000, 'x').c_str());
    fe_log("100%% %s", "%s %n");  // outside text as an argument stays text
    std::string err = testing::internal::GetCapturedStderr();
    fe_log_close();
    fe_log("after close");  // stderr only; must not touch the closed file

    std::string file = read_text(path);
    EXPECT_EQ(file, err);
    // "[HH:MM:SS] message\n" lines.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(file.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        ASSERT_GE(line.size(), 11u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line[3], ':');
        EXPECT_EQ(line[6], ':');
        EXPECT_EQ(line.substr(9, 2), "] ");
    }
    EXPECT_EQ(lines[0].substr(11), "hello world 42");
    EXPECT_EQ(lines[1].substr(11), std::string(FE_LOG_LINE_MAX - 1, 'x'));
    EXPECT_EQ(lines[2].substr(11), "100% %s %n");

    // A log that cannot be opened: lines still go to stderr.
    fe_log_open(t.file("no/such/folder/log").c_str());
    testing::internal::CaptureStderr();
    fe_log("still here");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("] still here\n"), std::string::npos);
    fe_log_close();
}
