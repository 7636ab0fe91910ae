// What every page of the viewer carries: its style, its controls and its script.
#pragma once

namespace tracectl {

/// The page's CSS.
extern const char kViewerStyle[];
/// The timeline, the filter bar and the (empty) table, written after the header summary.
extern const char kViewerBody[];
/// The script that reads the records' data, builds the rows that come into view, filters and
/// draws the timeline.
extern const char kViewerScript[];

} // namespace tracectl
