// The fixed parts of the HTML page: head with the style sheet, the page frame around the SVG,
// and the viewer script around the embedded graph data.
#pragma once

#include <string_view>

namespace tovek_core::render::html_page {

// Up to and including the opening of the drawing holder; the SVG follows.
extern const std::string_view kBeforeSvg;
// From the end of the drawing holder to the assignment of the graph data; the data follows.
extern const std::string_view kBeforeData;
// The rest of the script and the end of the document.
extern const std::string_view kAfterData;

}  // namespace tovek_core::render::html_page
