/*
 * Builds a Qt test executable around a test object that declares no test slots.
 */
#include <QtTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "main_window_test.moc"
