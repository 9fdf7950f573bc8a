// The XPM pictures a program carries among its resources.
#pragma once

#include <QImage>
#include <QString>

namespace vcl {

/// The XPM picture stored as the resource at the path (":/…"), or a null image when there is
/// none. Decoded by Qt's XPM reader directly, without asking the image plugins.
QImage XpmResource(const QString& path);

}  // namespace vcl
