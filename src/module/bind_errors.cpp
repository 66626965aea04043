#include <stdexcept>
#include <typeinfo>

#include "module/bindings.hpp"

namespace nb = nanobind;

namespace quarn {

namespace {

// A message may carry bytes that are not UTF-8 (a path, a column name from a
// file in another encoding); they become U+FFFD instead of the message being
// lost to a UnicodeDecodeError.
void set_error(PyObject* type, const char* what) {
    PyObject* message = PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::char_traits<char>::length(what)),
                                             "replace");
    if (message == nullptr) return;  // the decoding error stands
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

}  // namespace

void bind_errors(nb::module_&) {
    // Only the two kinds this system throws; every other exception keeps the
    // binding library's own translation.
    nb::register_exception_translator([](const std::exception_ptr& thrown, void*) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::invalid_argument& e) {
            if (typeid(e) != typeid(std::invalid_argument)) throw;
            set_error(PyExc_ValueError, e.what());
        } catch (const std::runtime_error& e) {
            if (typeid(e) != typeid(std::runtime_error)) throw;
            set_error(PyExc_RuntimeError, e.what());
        }
    });
}

}  // namespace quarn
