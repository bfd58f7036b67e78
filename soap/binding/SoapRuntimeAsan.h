// Sanitizer options of a program that reads SOAP answers through the runtime library: the runtime's
// report of an element id met twice copies a buffer onto itself, and that report alone is
// suppressed (SoapRuntimeAsan.supp); every other one stands. Include in exactly one source file of
// the program (its fuzz target).
#pragma once

extern "C" const char* __asan_default_options() { return "suppressions=" QV_SOAP_ASAN_SUPPRESSIONS; }
