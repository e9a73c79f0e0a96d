# Sourced by the test runner and the end-to-end scripts: drops every TAVROSK_* setting of the
# app and the school service that the caller's shell exports, so that a TAVROSK_MAIL_DOMAIN or a
# token left in a terminal cannot change what a test sees. The test tooling's own settings
# (TAVROSK_TEST_*, TAVROSK_CI_*) stay. The C++ test binaries do the same at start-up
# (tests/support/clean_environment.cpp).
for tavrosk_variable in $(env | sed -n 's/^\(TAVROSK_[A-Za-z0-9_]*\)=.*/\1/p'); do
    case "$tavrosk_variable" in
        TAVROSK_TEST_* | TAVROSK_CI_*) ;;
        *) unset "$tavrosk_variable" ;;
    esac
done
unset tavrosk_variable
