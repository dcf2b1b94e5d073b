// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/plugins/gil.h"
#include "app/plugins/python_ref_cast.h"

#include "app/plugins/host_objects.h"

#include "app/plugins/interpreter.h"

#include <stdexcept>

namespace vestrel::python {

namespace {

// Null until a wrapper is installed; a plain pointer without a lock, as both functions run on the
// UI thread.
HostObjectWrapper installed_wrapper = nullptr;

}  // namespace

void set_host_object_wrapper(HostObjectWrapper wrap) { installed_wrapper = wrap; }

PyRef wrap_host_object(QObject* object) {
    // Checked first because Gil takes no lock without an interpreter, and even None needs one.
    if (!is_running()) return {};
    Gil gil;
    if (!object) return as_ref(py::none());
    if (!installed_wrapper) throw std::runtime_error("no Python form is installed for the program's objects");
    return installed_wrapper(object);
}

}  // namespace vestrel::python
