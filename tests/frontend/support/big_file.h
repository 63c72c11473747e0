// Files of several GiB that take no disk space, and the process's peak
// memory: for showing that a file larger than its format can be is refused
// before it is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fe_test {

constexpr uint64_t GiB = 1ull << 30;

// A file of `size` bytes: `head` at its start and a hole (zeros on reading,
// no disk blocks) after it. Fails the current test when it cannot be made.
void sparse_file(const std::string& path, uint64_t size, const std::vector<uint8_t>& head = {});
// The most memory the process has held at once so far, in bytes.
uint64_t peak_memory();

}  // namespace fe_test
