#include <QtQml/qqmlextensionplugin.h>

// The views are a static QML module linked into the program.
Q_IMPORT_QML_PLUGIN(OrvaliaPlugin)
