// A seam for running out of memory: the unit test executable replaces the
// global allocation functions (unit/alloc_seam.cpp), and FailAllocationIn(n)
// makes the allocation n steps from now throw std::bad_alloc, as a host out
// of memory would. Off unless a test sets it; -1 turns it off again.
#pragma once

namespace velt::test {
void FailAllocationIn(long n);
}  // namespace velt::test
