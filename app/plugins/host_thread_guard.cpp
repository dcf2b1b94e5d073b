// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/host_thread_guard.h"

#include "app/plugins/interpreter.h"

#include <stdexcept>

namespace vestrel::python {

HostThreadGuard::HostThreadGuard() {
    // Tested before the thread, because the exit handler can run on the host thread, where the
    // second test alone would pass.
    if (is_closing()) throw std::runtime_error("Vestrel has closed: its objects can no longer be used");
    if (!on_host_thread()) throw std::runtime_error("Vestrel's objects can only be used on the program's main thread");
}

}  // namespace vestrel::python
