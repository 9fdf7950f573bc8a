// The XPM pictures a program carries among its resources.
#pragma once

#include <QImage>
#include <QString>

namespace vcl {

/// The XPM picture stored as the resource at the path (":/…"), or a null image when there is
/// none or it is not an XPM whose colours are all #RRGGBB or None. Read without Qt's image reader.
QImage XpmResource(const QString& path);

}  // namespace vcl
