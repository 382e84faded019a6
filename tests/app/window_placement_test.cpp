#include <QtTest>

#include "zentrova/window_placement.h"

using namespace zentrova;

Q_DECLARE_METATYPE(zentrova::DisplayInfo)

class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    // Width and height are capped separately, at 1700 and 1200: a 3440 x 1000 display gives 1700 x
    // 1000.
    void initialSize_data() {
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large display is capped") << QSize(2560, 1440) << QSize(1700, 1200);
        QTest::newRow("small display is taken whole") << QSize(1440, 900) << QSize(1440, 900);
        QTest::newRow("wide but short") << QSize(3440, 1000) << QSize(1700, 1000);
        QTest::newRow("exactly the cap") << QSize(1700, 1200) << QSize(1700, 1200);
    }
    void initialSize() {
        QFETCH(QSize, display);
        QFETCH(QSize, expected);
        QCOMPARE(initialWindowSize(display), expected);
    }

    // The smaller of 1400 x 800 and the room the desktop leaves, in each direction on its own.
    void minimumSize_data() {
        QTest::addColumn<DisplayInfo>("display");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large display")
            << DisplayInfo{{2560, 1440}, QRect(0, 0, 2560, 1440)} << QSize(1400, 800);
        QTest::newRow("1366 x 768 with a panel")
            << DisplayInfo{{1366, 768}, QRect(0, 27, 1366, 741)} << QSize(1366, 741);
        QTest::newRow("1280 x 1024, short of width only")
            << DisplayInfo{{1280, 1024}, QRect(0, 0, 1280, 1024)} << QSize(1280, 800);
        QTest::newRow("1920 x 1080 with a dock on the side")
            << DisplayInfo{{1920, 1080}, QRect(600, 0, 1320, 1080)} << QSize(1320, 800);
        QTest::newRow("exactly 1400 x 800")
            << DisplayInfo{{1400, 800}, QRect(0, 0, 1400, 800)} << QSize(1400, 800);
        QTest::newRow("no visible area: the full size")
            << DisplayInfo{{1024, 600}, std::nullopt} << QSize(1024, 600);
    }
    void minimumSize() {
        QFETCH(DisplayInfo, display);
        QFETCH(QSize, expected);
        QCOMPARE(minimumWindowSize(display), expected);
    }

    // The visible area's origin counts as well as its size. On the primary, x = (1920 - 1000) / 2
    // = 460 and y = 32 + (1048 - 800) / 2 = 156; on the second, x = 1920 + 780 = 2700. A pointer
    // on no display falls back to the primary.
    void centring_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        // Primary 1920x1080 with a 32 px panel on top; a second display to its right, 2560x1440, its visible
        // area starting at (1920, 0). The window is 1000 x 800.
        QTest::newRow("pointer on the primary display") << QPoint(100, 100) << QPoint(460, 156);
        QTest::newRow("pointer on the second display") << QPoint(2500, 700) << QPoint(2700, 320);
        QTest::newRow("pointer outside every display") << QPoint(-50, 5000) << QPoint(460, 156);
    }
    void centring() {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        const DisplayInfo primary{{1920, 1080}, QRect(0, 32, 1920, 1048)};
        const DisplayInfo second{{2560, 1440}, QRect(1920, 0, 2560, 1440)};
        QCOMPARE(centredPosition({1000, 800}, primary, {primary, second}, pointer), expected);
    }

    // Fill covers the visible area of the display that centring would choose.
    void filling_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("pointer on the primary display") << QPoint(100, 100) << QRect(0, 32, 1920, 1048);
        QTest::newRow("pointer on the second display") << QPoint(2500, 700) << QRect(1920, 0, 2560, 1440);
        QTest::newRow("pointer outside every display") << QPoint(-50, 5000) << QRect(0, 32, 1920, 1048);
    }
    void filling() {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        const DisplayInfo primary{{1920, 1080}, QRect(0, 32, 1920, 1048)};
        const DisplayInfo second{{2560, 1440}, QRect(1920, 0, 2560, 1440)};
        QCOMPARE(filledArea(primary, {primary, second}, pointer), expected);
    }

    void withoutVisibleAreaTheFullSizeCounts() {
        const DisplayInfo bare{{1600, 900}, std::nullopt};
        QCOMPARE(centredPosition({1000, 800}, bare, {bare}, {0, 0}), QPoint(300, 50));
        QCOMPARE(filledArea(bare, {bare}, {0, 0}), QRect(0, 0, 1600, 900));
    }
};

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
