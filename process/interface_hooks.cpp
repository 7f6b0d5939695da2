/*
 * Holds the one hook table, its entries empty until filled.
 */
#include "process/interface_hooks.h"

InterfaceHooks_t InterfaceHooks;
