#include "module/bindings.hpp"

// NB_MODULE defines a multi-phase module that does not support sub-interpreters;
// a failed binding step fails the import with ImportError.
NB_MODULE(tolvane_core, m) {
    m.doc() = "quarn compiled core \u2014 blazing fast EDA engine";
    quarn::bind_errors(m);
    quarn::bind_records(m);
    quarn::bind_profile(m);
    quarn::bind_report(m);
    quarn::bind_arrow(m);
    quarn::bind_state(m);
}
