#pragma once

// The trusted roots of the launcher's own connections: a PEM file in the working folder, written at start from the
// system's root store.
inline constexpr const char* CaBundleFile = "ca-bundle.crt";
