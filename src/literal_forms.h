// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which form of each optimised operation runs: the literal one, the
// reference every optimised form must match byte for byte, when the build
// asks for it (PXN_LITERAL=ON), else the optimised one. Both forms are
// always compiled; this is the one place the build option is read.
constexpr bool LITERAL_FORMS = PXN_LITERAL != 0;
