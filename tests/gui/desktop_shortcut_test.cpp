/*
 * Builds a Qt test executable around a test object that declares no test slots.
 */
#include <QtTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "desktop_shortcut_test.moc"
