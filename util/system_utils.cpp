// System helpers.
