// Sanitizer defaults for the test binaries: an allocation that cannot be served returns
// null, as it does without the sanitizer, so that the out-of-memory paths can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
