#include <QtTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "shell_services_test.moc"
