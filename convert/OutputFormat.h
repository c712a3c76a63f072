#pragma once

#include <QByteArray>

// What a batch turns its photos into. The numbers are the ones the settings file and the
// batch page's format box use.
enum class OutputFormat { Jpeg = 0, Png = 1, OnePdf = 2, PdfEach = 3, Webp = 4, Avif = 5 };

// The format with this number, or nothing for a number no format has.
constexpr bool IsOutputFormat(int number)
{
    return number >= int(OutputFormat::Jpeg) && number <= int(OutputFormat::Avif);
}

constexpr bool IsPdf(OutputFormat format)
{
    return format == OutputFormat::OnePdf || format == OutputFormat::PdfEach;
}

// ".jpg", ".png", ".pdf", ".webp" or ".avif".
QByteArray ExtensionOf(OutputFormat format);
