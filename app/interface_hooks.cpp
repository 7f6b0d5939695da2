/*
 * Defines the global callback table; start-up and shutdown call each callback only when it is set,
 * and the test seam wraps frame.
 */
#include "app/interface_hooks.h"

InterfaceHooks_t InterfaceHooks;
