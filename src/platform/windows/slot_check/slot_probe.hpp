#pragma once
// The probe that each *_slot_probe.cpp compiles to assembly at build time
// (never linked): `TALVEX_SLOT_PROBE(ns, N, Interface, Method)` makes the
// function talvex_slot_<N>_<Interface>_<Method>, which answers the vtable
// slot the compiler gives ns::Interface::Method; check_slots.cmake compares
// it with the documented slot N in its name. A slot out of place fails the
// build instead of calling the wrong method on a user's machine.
#include <cstdint>
#include <cstring>

namespace talvex::slot_check {

// In GCC's ABI a pointer to a virtual member function holds 1 + the slot's
// byte offset in its first word.
template <class Method>
long slot_of(Method method) {
  std::uintptr_t word = 0;
  std::memcpy(&word, &method, sizeof word);
  return static_cast<long>((word - 1) / sizeof(void*));
}

}  // namespace talvex::slot_check

#define TALVEX_SLOT_PROBE(NS, N, INTERFACE, METHOD)                  \
  extern "C" long talvex_slot_##N##_##INTERFACE##_##METHOD() {        \
    return ::talvex::slot_check::slot_of(&NS::INTERFACE::METHOD);     \
  }
