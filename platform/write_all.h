// Writing every byte of a buffer to a descriptor, whatever the system hands back each time.
#pragma once

#include <cstddef>
#include <system_error>

// Writes all size bytes, going on after short writes and EINTR. {} or the errno of the
// failed write (EIO when the system wrote nothing and gave no reason, which would loop for
// ever). A file over the process's size limit fails with EFBIG once SIGXFSZ is ignored.
std::error_code WriteAll(int fd, const void* bytes, std::size_t size);
