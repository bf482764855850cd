// Turns errno values into error values with the system's own wording.
#include "core/os_error.h"

#include <cerrno>
#include <cstring>

namespace zerel {

Error os_error(int error_number) {
    // strerrordesc_np is the thread-safe form of strerror.
    const char* text = strerrordesc_np(error_number);
    if (text == nullptr) return make_error("Unknown error {} (os error {})", error_number, error_number);
    return make_error("{} (os error {})", text, error_number);
}

Error last_os_error() { return os_error(errno); }

}  // namespace zerel
