// main() for the controls' Qt Test executables: the offscreen platform is chosen before the
// application object exists, so the tests run the same on a desktop, in CI and over ssh.
#pragma once

#include <QtTest>

#define TREVIX_QT_TEST_MAIN(TestClass, AppClass) \
    int main(int argc, char** argv) {            \
        qputenv("QT_QPA_PLATFORM", "offscreen"); \
        AppClass app(argc, argv);                \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }
