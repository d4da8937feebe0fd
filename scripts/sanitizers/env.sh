# Sanitizer settings of the test and fuzz runs (sourced): stop at the first finding, leaks
# included, with the suppressions of this folder. Settings given by the caller are kept.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
# The suppressions' paths are quoted: the sanitizers split their options at blanks too.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=\"$sanitizers_dir/ubsan.supp\"}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=\"$sanitizers_dir/lsan.supp\":print_suppressions=0}
# Qt on the tests' private X servers draws without GL: Mesa's DRI driver, which Qt's GLX integration
# loads, leaves an allocation of its start-up unreferenced at exit and is unloaded before the leak
# check, so the report names no module a suppression could match. Widgets draw the same without it.
export QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION:-none}
