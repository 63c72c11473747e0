/*
 * Makes a fresh scratch folder for one test and deletes it with its contents on destruction; if
 * creation fails, the path stays empty.
 */
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orb_test {

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/orb-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "cannot create a temporary folder under " << templ;
        return;
    }
    path_ = buf.data();
}

temp_dir::~temp_dir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace orb_test
