#pragma once

#include <string>

// A scaling list file for x265's --scaling-list (the HM format): every list of every size,
// flat but for a small ramp, so that the encoder writes them into the stream's sequence
// parameter set (sps_scaling_list_data_present_flag), as video-oriented encoders do.
inline std::string X265ScalingList()
{
    std::string text;
    struct Size
    {
        const char *name;
        int coefficients;
    };
    for (const Size size : {Size{"4X4", 16}, Size{"8X8", 64}, Size{"16X16", 64}, Size{"32X32", 64}}) {
        for (const char *kind : {"INTRA", "INTER"}) {
            for (const char *component : {"LUMA", "CHROMAU", "CHROMAV"}) {
                const std::string name = std::string(kind) + size.name + "_" + component;
                text += name + " =\n";
                for (int i = 0; i < size.coefficients; ++i)
                    text += std::to_string(16 + i % 8) + (i % 8 == 7 ? ",\n" : ",");
                if (size.coefficients == 16)
                    text += "\n";
                if (std::string(size.name) == "16X16" || std::string(size.name) == "32X32")
                    text += name + "_DC =\n16,\n";
            }
        }
    }
    return text;
}
