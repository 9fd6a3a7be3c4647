#pragma once

namespace ORV2 {

// The order in which an NTFS folder listing, walked depth-first, meets relative paths: component
// by component, ASCII letters compared upper-cased, a name that ends first (a folder's own name
// before its longer siblings) sorting first. Listings on other file systems (Wine shows the host's
// order) differ, so whatever must come out the same on every machine sorts by this. Paths that
// differ only in letter case (possible on Linux) fall back to byte order, so the order is total.
// Negative, zero or positive, like strcmp; '\' and '/' both separate components.
int CompareListingOrder(const char* a, const char* b);

inline bool ListingOrderBefore(const char* a, const char* b) { return CompareListingOrder(a, b) < 0; }

}  // namespace ORV2
