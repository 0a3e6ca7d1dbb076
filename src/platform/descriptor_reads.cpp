// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/descriptor_reads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace orvalia {

// The errno text, e.g. ENOENT gives "No such file or directory".
std::string describeError(int error) {
    return std::generic_category().message(error);
}

// Overwrites `bytes` from its start and grows it in 64 KiB steps capped at `limit` (limit 100000:
// 65536, then 100000). Returns 0, or the errno of a failed read.
int readUpTo(int fd, std::string& bytes, std::size_t limit) {
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // At `limit` it stops without reading further, so a longer file looks cut short.
            if (bytes.size() >= limit) {
                break;
            }
            bytes.resize(std::min(limit, bytes.size() + 65536));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // An interrupted read is retried.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Trims the buffer to the bytes actually read.
    bytes.resize(filled);
    return 0;
}

}  // namespace orvalia
