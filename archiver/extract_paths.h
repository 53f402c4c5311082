// The rule that keeps every path that extraction builds below its destination. A stored name
// comes from the archive and may be crafted: it is only ever joined below the destination
// directory, and an entry whose name would lead above it is refused before anything of it is
// created.
#pragma once

// Whether a stored name climbs above the directory it is joined to. Its components are taken
// from the left, split at '/' and '\'; the depth starts at 0, a step up lowers it by one, every
// other component other than "." and the empty one raises it by one. The name leads above
// when the depth would fall below 0 at any point.
//
// A step up is "..", and also any component that begins with ".." and holds nothing but dots
// and spaces after it ("...", ".. "): Windows drops trailing dots and spaces from some path
// components, so such a name may act as ".." there. Counting it as a step up only ever refuses
// more.
bool name_leads_above(const char* name);

