#pragma once

#include <QStringView>

// Names as people read them: letter case ignored, a run of digits compared by its value,
// so IMG_2 comes before IMG_10. Names equal that way are ordered by fewer leading zeros
// first, then character by character, so the order is total and never depends on the
// locale.
int NaturalCompare(QStringView a, QStringView b);

inline bool NaturalLess(QStringView a, QStringView b)
{
    return NaturalCompare(a, b) < 0;
}
