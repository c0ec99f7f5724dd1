#pragma once
// What the program carries inside it (app.qrc): the sample key map, and
// ImageList1 and the window icon, pictures drawn for this program as SVG
// (app/images/) and rendered at the size a control asks for times the
// screen's device pixel ratio, so they stay sharp on screens that scale the
// window.
//
//   0  a hammer and a screwdriver          ("&Testy")
//   1  a wicker waste basket with paper    ("&Vymaž")
//   2  an open drawer, a yellow arrow down into it    (capture off)
//   3  the same drawer crossed out with a red X       (capture on)
//   4  an open door with a cyan arrow going in        ("&Konec")
// The icon: an integrated-circuit chip drawn at a slant.

#include <QIcon>
#include <QString>

namespace vk::app::qt {

inline constexpr int kImageCount = 5;
inline constexpr int kImageSize = 32;  // the images' own size, in logical pixels

// The image of ImageList1 at `index` (0-4).
QIcon ListImage(int index);
// The window's icon (also the desktop entry's).
QIcon ProgramIcon();
// An icon drawn from an SVG file or resource at every size asked for.
QIcon SvgIcon(const QString& path);

// The sample key map the program installs on first start.
QByteArray SampleKeyMap();

}  // namespace vk::app::qt
