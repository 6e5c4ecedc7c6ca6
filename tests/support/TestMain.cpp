#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests run coroutines and timers on a real Qt event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
