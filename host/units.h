// The host's display units: how a length is shown to the user. This host shows generic units,
// plain numbers.
#pragma once

// value as the host shows it: fixed-point with up to three decimals, trailing zeros dropped but
// one decimal kept ("1.1", "-0.25", "0.0"). The text lives in one host buffer that the next
// call overwrites.
char* FormatUniverseValue(float value);
