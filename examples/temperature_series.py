#!/usr/bin/python3
"""A temperature series of the bundled example and its final clumped values.

    PYTHONPATH=build/python /usr/bin/python3 examples/temperature_series.py
"""
import os

import zrb_surface as zs

inputs = zs.Inputs.from_dir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "default"))  # or zs.example_inputs()
temperatures = range(150, 351, 50)
runs = zs.run_many([inputs.with_settings(temperature=T) for T in temperatures], progress=False)
for T, r in zip(temperatures, runs):
    final = r.isotopes.iloc[-1]
    print(f"{T} C after {final['time'] / 86400:.1f} days: Delta 13CH3D {final['D_13CH3D']:6.3f}, "
          f"Delta 12CH2D2 {final['D_CH2D2(g)_sto']:7.3f} per mil")
