#pragma once

#include <QByteArray>

#include <cstddef>

// The whole literal, embedded zero bytes included.
template <std::size_t N> QByteArray BytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}
