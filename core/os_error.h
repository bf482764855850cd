// Operating-system failures as error values: the system's text for an errno.
#pragma once

#include "core/result.h"

namespace zerel {

// "No such file or directory (os error 2)".
Error os_error(int error_number);

// The error of the last failed system call (reads errno).
Error last_os_error();

}  // namespace zerel
