class Orders(Schema):
    """Orders table."""
    id: int
    type: str = "x"
    amount: Annotated[float, "col"] = 0.0

@transform
def f(df: SparkFrame[Orders], *, limit: int = 10) -> SparkFrame[Orders]:
    return df.select("id", col("amount")).where(df["type"] == "a")
