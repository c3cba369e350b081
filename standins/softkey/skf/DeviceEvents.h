// The library's view of which keys are plugged in: taken when it first looks
// at a store, then moved on one reported plug or pull event at a time.
#pragma once

namespace qel::softkey {

// Takes the view of the current store unless it already has one; entry points
// that look at devices call it, so events are counted from the first look.
void StartWatching();

} // namespace qel::softkey
