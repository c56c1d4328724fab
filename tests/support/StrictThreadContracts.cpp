// Linked into every test program: there a main-thread contract broken anywhere in the
// libraries aborts the test at once, whatever NDEBUG says.
extern "C" bool veltoThreadContractsAbort() {
  return true;
}
