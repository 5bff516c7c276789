// base^n for a whole n by square-and-multiply from the lowest exponent bit, the program's own order,
// so that prices and previews here agree with the program's to the last bit.
export function powInt(base, n) {
  let result = 1;
  for (let b = base; n !== 0; n = Math.floor(n / 2)) {
    if (n % 2 === 1) result *= b;
    if (n > 1) b *= b;
  }
  return result;
}
