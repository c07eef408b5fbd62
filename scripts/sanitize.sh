# Sourced by build.sh and test.sh (with $root set): picks the build folder for
# $KESTRUN_SANITIZE (unset: build/; address: build-asan/, AddressSanitizer with
# UndefinedBehaviorSanitizer; thread: build-tsan/, ThreadSanitizer; $KESTRUN_BUILD_DIR wins) and
# exports the sanitizer's options. A report ends the process that makes it with a failing
# status; with $KESTRUN_SANITIZER_LOG set, reports go to files $KESTRUN_SANITIZER_LOG.<pid>
# instead of the standard error, those of the programs the tests start among them
# (UndefinedBehaviorSanitizer's to $KESTRUN_SANITIZER_LOG.<pid>.ubsan).
case ${KESTRUN_SANITIZE:-} in
  "") build=${KESTRUN_BUILD_DIR:-$root/build} ;;
  address | thread)
    export KESTRUN_SANITIZE
    supp=$root/scripts/sanitizers
    log=${KESTRUN_SANITIZER_LOG:+:log_path=$KESTRUN_SANITIZER_LOG}
    if [ "$KESTRUN_SANITIZE" = address ]; then
      build=${KESTRUN_BUILD_DIR:-$root/build-asan}
      export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1$log"
      export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
      export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp$log${log:+:log_suffix=.ubsan}"
    else
      build=${KESTRUN_BUILD_DIR:-$root/build-tsan}
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp$log"
    fi
    ;;
  *) echo "KESTRUN_SANITIZE: address or thread, not '$KESTRUN_SANITIZE'" >&2; exit 2 ;;
esac
