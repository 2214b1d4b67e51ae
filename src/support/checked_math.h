// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// exp, log and pow that never return an infinity, a zero from underflow or a
// domain error: any of those is an internal fault and ends the program.
double exp_wrapper(double x);
double log_wrapper(double x);
double pow_wrapper(double x, double y);
