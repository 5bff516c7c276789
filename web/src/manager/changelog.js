// The product's change log, bundled into the page as text, read once.
import text from "../../../CHANGELOG.md";

import { changelogSections } from "./updates.js";

export const CHANGELOG_SECTIONS = changelogSections(text);
