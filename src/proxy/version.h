#pragma once

inline constexpr int ravolink_version_number = 22;
inline constexpr char ravolink_version[] = "0.0.22";
